// The user flows in Firefox ESR.
import { runFlows } from './flows.mjs';

runFlows('firefox');

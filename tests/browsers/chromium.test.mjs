// The user flows in Chromium.
import { runFlows } from './flows.mjs';

runFlows('chromium');

// The user flows in WebKitGTK.
import { runFlows } from './flows.mjs';

runFlows('webkit');

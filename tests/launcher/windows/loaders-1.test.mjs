// Rows 1, 4, ... of the table of runtime set-ups, through Microsoft's
// loader and the built-in one, in a session of their own so that the three
// parts run side by side; and the SDK header's check.
import { after, before } from 'node:test';

import { wineSession } from '../../support/wine.mjs';
import { loaderTableTests, sdkHeaderTests } from './loaders.mjs';

const session = wineSession('loaders-1');
before(session.setUp, { timeout: 120000 });
after(session.tearDown);

loaderTableTests(session, 0, 3);
sdkHeaderTests(session);

// Rows 3, 6, ... of the table of runtime set-ups, through Microsoft's
// loader and the built-in one, in a session of their own so that the three
// parts run side by side.
import { after, before } from 'node:test';

import { wineSession } from '../../support/wine.mjs';
import { loaderTableTests } from './loaders.mjs';

const session = wineSession('loaders-3');
before(session.setUp, { timeout: 120000 });
after(session.tearDown);

loaderTableTests(session, 2, 3);

import './styles/index.css';
import { mountApp } from './frame';
import { createIdentityClient } from './account';
import { setWindowTheme } from './native';
import { appearanceStore } from './settings';

// Boot order: the identity client first (it loads and refreshes the stored
// session while the rest starts), then the updater controller and the
// appearance (stored preference applied to the document and the native window
// theme), before the root element is looked up, so a missing root still leaves
// them set up.
const auth = createIdentityClient();
appearanceStore.initialize(setWindowTheme);
mountApp(document, auth);

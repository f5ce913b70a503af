import './styles/index.css';
import { mountApp } from './frame/boot';

// Boot order: the identity client (it loads and refreshes the stored session),
// then the updater controller, then the appearance (stored preference applied to
// the document and the native window theme) are created here, before the root
// element is looked up, so a missing root still leaves them set up.
mountApp();

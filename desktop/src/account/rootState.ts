// The root view's state and its transitions. Pure, so the account flow's rules
// can be tested without drawing anything.
import { UNNAMED_ACCOUNT } from './accountTexts';

export type Screen = 'sign-in' | 'sign-up' | 'recover' | 'check-email' | 'signed-in';
export type AccountScreenName = Exclude<Screen, 'signed-in'>;
export type Busy = 'none' | 'google' | 'apple' | 'email' | 'sign-out' | 'callback';

export interface FormFields {
  email: string;
  password: string;
  confirmation: string;
  termsAgreed: boolean;
  passwordShown: boolean;
}

export interface RootState {
  screen: Screen;
  /** The stored session has not been examined yet. */
  checking: boolean;
  /** The one account action that is running; account buttons are disabled while it is set. */
  busy: Busy;
  /** Status or error line under the account forms. */
  feedback: string;
  userId: string;
  accountEmail: string;
  /** Raised whenever a Google account connection completes, so the calendar reloads. */
  refreshCounter: number;
  connectionMessage: string;
  form: FormFields;
}

export type EditableField = 'email' | 'password' | 'confirmation' | 'termsAgreed';

export type RootAction =
  | { type: 'checking-ended' }
  | { type: 'screen'; screen: Screen }
  | { type: 'edit'; field: 'email' | 'password' | 'confirmation'; value: string }
  | { type: 'edit'; field: 'termsAgreed'; value: boolean }
  | { type: 'toggle-password' }
  | { type: 'feedback'; text: string }
  | { type: 'busy'; busy: Busy }
  /** A user is signed in; `email` is empty when the identity service reports none. */
  | { type: 'signed-in'; userId: string; email: string }
  | { type: 'signed-out' }
  | { type: 'google-connected'; message: string }
  /** The calendar should load its feed again. */
  | { type: 'refresh' };

export const initialRootState: RootState = {
  screen: 'sign-in',
  checking: true,
  busy: 'none',
  feedback: '',
  userId: '',
  accountEmail: '',
  refreshCounter: 0,
  connectionMessage: '',
  form: { email: '', password: '', confirmation: '', termsAgreed: false, passwordShown: false },
};

/** Moving to a screen: secrets and the last sentence stay behind, the address does not. */
function switchScreen(state: RootState, screen: Screen): RootState {
  return {
    ...state,
    screen,
    feedback: '',
    form: { ...state.form, password: '', confirmation: '', passwordShown: false },
  };
}

export function rootReducer(state: RootState, action: RootAction): RootState {
  switch (action.type) {
    case 'checking-ended':
      return { ...state, checking: false };
    case 'screen':
      // The address follows the user, so a person who picked the wrong screen
      // need not type it again.
      return switchScreen(state, action.screen);
    case 'edit':
      return { ...state, feedback: '', form: { ...state.form, [action.field]: action.value } };
    case 'toggle-password':
      return { ...state, form: { ...state.form, passwordShown: !state.form.passwordShown } };
    case 'feedback':
      return { ...state, feedback: action.text };
    case 'busy':
      return { ...state, busy: action.busy };
    case 'signed-in':
      return {
        ...switchScreen(state, 'signed-in'),
        checking: false,
        userId: action.userId,
        accountEmail: action.email || UNNAMED_ACCOUNT,
      };
    case 'signed-out':
      return { ...switchScreen(state, 'sign-in'), checking: false, userId: '', accountEmail: '' };
    case 'refresh':
      return { ...state, refreshCounter: state.refreshCounter + 1 };
    case 'google-connected':
      // The calendar reloads whatever the outcome, so a new account shows at once.
      return { ...state, connectionMessage: action.message, refreshCounter: state.refreshCounter + 1 };
  }
}

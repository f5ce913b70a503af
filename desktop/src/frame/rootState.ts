// The root view's state and its transitions. Pure, so the account flow's rules
// can be tested without drawing anything.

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
  | { type: 'busy'; busy: Busy };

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

export function rootReducer(state: RootState, action: RootAction): RootState {
  switch (action.type) {
    case 'checking-ended':
      return { ...state, checking: false };
    case 'screen':
      // Secrets never follow the user to another screen; the address does, so a
      // person who picked the wrong screen need not type it again.
      return {
        ...state,
        screen: action.screen,
        feedback: '',
        form: { ...state.form, password: '', confirmation: '', passwordShown: false },
      };
    case 'edit':
      return { ...state, feedback: '', form: { ...state.form, [action.field]: action.value } };
    case 'toggle-password':
      return { ...state, form: { ...state.form, passwordShown: !state.form.passwordShown } };
    case 'feedback':
      return { ...state, feedback: action.text };
    case 'busy':
      return { ...state, busy: action.busy };
  }
}

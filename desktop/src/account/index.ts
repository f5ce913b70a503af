// The account screens (sign-in, sign-up, recovery), their sentences and state, and the identity client they
// sign in with: what the rest of the UI may use of them.
export { AccountScreen, type Provider } from './AccountScreen';
export { ProductMark } from './ProductMark';
export { AppleLogo } from './ProviderLogos';
export { emailActionFeedback, FEEDBACK, GOOGLE_NOT_CONNECTED, SERVICE_LOST } from './accountTexts';
export { AUTH_STORAGE_KEY, callbackUrl, createIdentityClient, googleScopes, type IdentityClient } from './identity';
export { type MailDelivery, readMailDelivery } from './mailDelivery';
export { type AccountScreenName, type Busy, type EditableField, initialRootState, rootReducer } from './rootState';
export { loadSignInProviders, useSignInProviders, type LoadSignInProviders } from './signInProviders';

// Starting a Google connection: the service makes the consent address, the
// system browser does the rest, and the app hears back through a deep link.
import type { ServiceRequest } from '../frame/serviceClient';
import { requestGoogleConsentUrl } from './requests';

export interface GoogleConnectDeps {
  request: ServiceRequest;
  openExternal: (url: string) => Promise<void>;
}

/** Fails with the sentence to show when the service will not start one. */
export async function startGoogleConnection({ request, openExternal }: GoogleConnectDeps, drive = false): Promise<void> {
  const url = await requestGoogleConsentUrl(request, drive);
  await openExternal(url);
}

// The configuration record the build was made with. The shell embeds the same
// record; this copy lets the web UI run in a plain browser too.
export interface AppConfig {
  readonly productName: string;
  readonly version: string;
  /** Reverse-domain application identifier; also the deep-link URL scheme. */
  readonly identifier: string;
  readonly description: string;
  /** Calendar service and website origin, without a trailing slash. */
  readonly serviceOrigin: string;
  readonly identityOrigin: string;
  readonly publishableKey: string;
}

function withoutTrailingSlash(origin: string): string {
  return origin.replace(/\/+$/, '');
}

export const config: AppConfig = Object.freeze({
  ...__PLUMDIAL_CONFIG__,
  serviceOrigin: withoutTrailingSlash(__PLUMDIAL_CONFIG__.serviceOrigin),
  identityOrigin: withoutTrailingSlash(__PLUMDIAL_CONFIG__.identityOrigin),
});

/** Sign-in needs both the identity service address and the project's publishable key. */
export function hasIdentityConfiguration(record: Pick<AppConfig, 'identityOrigin' | 'publishableKey'>): boolean {
  return record.identityOrigin.trim() !== '' && record.publishableKey.trim() !== '';
}

/** Joins a site path such as `/terms` to the service origin. */
export function siteUrl(path: string, origin: string = config.serviceOrigin): string {
  return origin + (path.startsWith('/') ? path : `/${path}`);
}

// Which browser sign-ins the identity service really offers. It says so in
// its settings answer (`external`: provider → on); a provider it leaves out
// gets no button, so nobody is sent to a page that isn't what the button
// promised. Until the answer is in, and when it can't be had, none is offered:
// e-mail and password always work.
import { useEffect, useState } from 'react';
import { config } from '../frame';
import type { Provider } from './AccountScreen';

export type LoadSignInProviders = () => Promise<readonly Provider[]>;

const PROVIDERS: readonly Provider[] = ['google', 'apple'];

/** The offered providers, in the order the buttons show them. */
export function offeredProviders(answer: unknown): Provider[] {
  const external =
    typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>).external : undefined;
  if (typeof external !== 'object' || external === null) return [];
  return PROVIDERS.filter((provider) => (external as Record<string, unknown>)[provider] === true);
}

export const loadSignInProviders: LoadSignInProviders = async () => {
  const origin = config.identityOrigin.trim().replace(/\/+$/, '');
  const response = await fetch(`${origin}/auth/v1/settings`, { headers: { apikey: config.publishableKey } });
  if (!response.ok) return [];
  return offeredProviders(await response.json());
};

/** Null while the identity service hasn't said; without one, nothing is asked. */
export function useSignInProviders(configured: boolean, load: LoadSignInProviders): readonly Provider[] | null {
  const [providers, setProviders] = useState<readonly Provider[] | null>(null);
  useEffect(() => {
    if (!configured) return;
    let current = true;
    load().then(
      (offered) => {
        if (current) setProviders(offered);
      },
      () => {
        // Unreachable now: no provider button, the e-mail form still works.
        if (current) setProviders([]);
      },
    );
    return () => {
      current = false;
    };
  }, [configured, load]);
  return providers;
}

// Where the identity service's e-mail goes. Plumdial's own local service
// reports it on GET /health: "relay" when a mail server carries its messages,
// "outbox" when it writes each one into the outbox folder of its data
// directory instead. A hosted identity service, or a service that cannot be
// reached, tells nothing, and the account screens speak of the inbox as usual.

export type MailDelivery = 'relay' | 'outbox' | 'unknown';

/** How long the account screens wait for the answer before keeping the inbox wording. */
export const HEALTH_TIMEOUT_MS = 5_000;

/** Reads the health document; only Plumdial's own service is believed. */
export function mailDeliveryOf(health: unknown): MailDelivery {
  if (typeof health !== 'object' || health === null) return 'unknown';
  const { service, mail } = health as Record<string, unknown>;
  if (service !== 'plumdial') return 'unknown';
  return mail === 'relay' || mail === 'outbox' ? mail : 'unknown';
}

/** Asks the service at `origin`; never rejects. */
export async function readMailDelivery(
  origin: string,
  send: typeof fetch = (input, init) => fetch(input, init),
  timeoutMs: number = HEALTH_TIMEOUT_MS,
): Promise<MailDelivery> {
  try {
    const response = await send(`${origin.replace(/\/+$/, '')}/health`, {
      credentials: 'omit',
      cache: 'no-store',
      signal: AbortSignal.timeout(timeoutMs),
    });
    if (!response.ok) return 'unknown';
    return mailDeliveryOf(await response.json());
  } catch {
    return 'unknown';
  }
}

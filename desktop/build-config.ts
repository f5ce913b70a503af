// Build-time configuration of the web UI. The shell embeds the same record
// (plumdial.config.json at the repository root); the web UI carries its own
// copy so that it can run in a plain browser against the local service.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export interface PlumdialConfig {
  productName: string;
  version: string;
  identifier: string;
  description: string;
  serviceOrigin: string;
  identityOrigin: string;
  publishableKey: string;
}

const configFile = fileURLToPath(new URL('../plumdial.config.json', import.meta.url));

function text(record: Record<string, unknown>, field: keyof PlumdialConfig): string {
  const value = record[field];
  if (typeof value !== 'string') {
    throw new Error(`plumdial.config.json: "${field}" must be a string`);
  }
  return value;
}

// Deployment values may be overridden per build; an empty override counts as set
// on purpose, so a build can drop a configured identity service.
export function readPlumdialConfig(env: NodeJS.ProcessEnv = process.env): PlumdialConfig {
  const record = JSON.parse(readFileSync(configFile, 'utf8')) as Record<string, unknown>;
  return {
    productName: text(record, 'productName'),
    version: text(record, 'version'),
    identifier: text(record, 'identifier'),
    description: text(record, 'description'),
    serviceOrigin: env.PLUMDIAL_SERVICE_ORIGIN ?? text(record, 'serviceOrigin'),
    identityOrigin: env.PLUMDIAL_IDENTITY_ORIGIN ?? text(record, 'identityOrigin'),
    publishableKey: env.PLUMDIAL_PUBLISHABLE_KEY ?? text(record, 'publishableKey'),
  };
}

export function plumdialDefine(env: NodeJS.ProcessEnv = process.env): Record<string, string> {
  return { __PLUMDIAL_CONFIG__: JSON.stringify(readPlumdialConfig(env)) };
}

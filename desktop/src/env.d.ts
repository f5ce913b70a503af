/// <reference types="vite/client" />

// Replaced at build time with the configuration record (see build-config.ts).
declare const __PLUMDIAL_CONFIG__: {
  productName: string;
  version: string;
  identifier: string;
  description: string;
  serviceOrigin: string;
  identityOrigin: string;
  publishableKey: string;
};

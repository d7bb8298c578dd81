/// <reference types="svelte" />
/// <reference types="vite/client" />

/** Set by the build (vite.config.ts). */
declare const __KIVO_VERSION__: string;

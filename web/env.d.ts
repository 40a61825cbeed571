/// <reference types="svelte" />
/// <reference types="vite/client" />

declare const __REGISTRY_HOST__: string;
/** Desktop polling interval chosen at build time; undefined keeps the strategy's own. */
declare const __POLL_INTERVAL__: number | undefined;

interface CivoraBridge {
  invoke(
    command: string,
    args?: Record<string, unknown>,
    options?: Record<string, unknown>,
  ): Promise<unknown>;
}

interface Window {
  readonly __CIVORA_HOST__?: boolean;
  readonly __CIVORA_BRIDGE__?: CivoraBridge;
}

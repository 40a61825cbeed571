// Apart from the registry's rules so that they load outside a page build, where the build-time
// host is not defined (the authorities' publishing kit runs them on Node).

/** The registry document on the registry host chosen at build time. */
export const REGISTRY_URL = `${__REGISTRY_HOST__}/app/registry.json`;

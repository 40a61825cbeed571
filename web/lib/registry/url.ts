// The build-time registry host stands in this module alone, so that the registry's loading and
// rules load outside a page build too, where that host is not defined.
import { REGISTRY_DOCUMENT } from '@civora/documents';

/** The registry document on the registry host chosen at build time. */
export const REGISTRY_URL = `${__REGISTRY_HOST__}/${REGISTRY_DOCUMENT}`;

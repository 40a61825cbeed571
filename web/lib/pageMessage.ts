// The one message a framed site sends the application: which of its pages it shows. Only the
// site frame listens for it, so this rule travels with that screen's code.
import { parseUrl, sitePage } from './siteFrame';

export const PAGE_MESSAGE_TYPE = 'cv_app:page';

/**
 * The longest page address remembered. Real pages' addresses are far shorter; without a bound a
 * framed site could fill the store with one message and leave no room for the offline copy.
 */
const MAX_PAGE_LENGTH = 2048;

/**
 * The page that a framed site reports, or null when the message is not a page message
 * from the site's origin about one of its own HTTPS pages.
 */
export function pageFromMessage(origin: string, data: unknown, site: string): string | null {
  const siteUrl = parseUrl(site);
  // Runs inside a message listener: a bad site must not turn into an uncaught error.
  if (siteUrl === null || origin !== siteUrl.origin) return null;
  if (typeof data !== 'object' || data === null) return null;
  const { type, url } = data as { type?: unknown; url?: unknown };
  if (type !== PAGE_MESSAGE_TYPE || typeof url !== 'string') return null;
  const page = sitePage(url, siteUrl);
  return page !== null && page.length <= MAX_PAGE_LENGTH ? page : null;
}

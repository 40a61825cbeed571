/**
 * The address to hand to the platform's opener for a link, or null when the link stays in the
 * page: only http(s) addresses on another origin leave the application.
 */
export function resolveExternalLink(href: string, origin: string): string | null {
  let url: URL;
  try {
    url = new URL(href, origin);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') return null;
  if (url.origin === origin) return null;
  return url.href;
}

/** Sends plain clicks on external links to `open` instead of navigating the page away. */
export function interceptLinks(open: (url: string) => void, doc: Document = document): void {
  doc.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
    const target = event.target;
    if (!(target instanceof doc.defaultView!.Element)) return;
    const link = target.closest('a[href]');
    if (!link) return;
    const url = resolveExternalLink(link.getAttribute('href') ?? '', doc.location.origin);
    if (url === null) return;
    event.preventDefault();
    open(url);
  });
}

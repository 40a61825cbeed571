// What the desktop host lends the page: its flag, and its command bridge, through which the
// page opens addresses in the user's browser.

export function isDesktopHost(): boolean {
  return window.__CIVORA_HOST__ === true;
}

export function openWithHost(url: string): void {
  void window.__CIVORA_BRIDGE__?.invoke('plugin:opener|open_url', { url }).catch(() => {});
}

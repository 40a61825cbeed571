/** One request to the site frame: the frame reloads whenever `n` changes. */
export interface SiteRequest {
  slug: string;
  url: string;
  n: number;
}

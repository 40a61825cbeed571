// The screens that no first frame shows: an information page or the framed site comes after a
// step of the user's (or at a start on its own route), so their code travels apart from the page
// script and arrives with that step, in one chunk.
export { default as InfoPages } from './InfoPages.svelte';
export { default as SiteFrame } from './SiteFrame.svelte';

export type PlainRouteName = 'home' | 'picker' | 'demarches' | 'infos' | 'accessibilite';
export type RouteName = PlainRouteName | 'site';

/** The screen that the address's fragment asks for. */
export type Route = { name: PlainRouteName } | { name: 'site'; url: string | null };

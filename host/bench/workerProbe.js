// Put at the top of the bench copy of the registry worker, which fetches the registry host's
// document itself: as for the page in probe.js, the national registry stored beside the page
// answers for it.
{
  const fetched = self.fetch.bind(self);
  self.fetch = (input, init) =>
    String(input).endsWith('/app/registry.json')
      ? fetched('/bench-registry.json', init)
      : fetched(input, init);
}

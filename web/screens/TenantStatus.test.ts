import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/svelte';
import TenantStatus from './TenantStatus.svelte';

describe('TenantStatus', () => {
  it('announces the loading under the authority’s name', () => {
    const { container } = render(TenantStatus, { name: 'Saint-Dié', error: '' });
    const [heading, status, ...rest] = [...container.children];
    expect(heading!.outerHTML).toBe('<h1 tabindex="-1">Saint-Dié</h1>');
    expect(status!.outerHTML).toBe('<p role="status">Chargement…</p>');
    expect(rest).toEqual([]);
  });

  it('gives the error and a way to the site', () => {
    const { container } = render(TenantStatus, {
      name: 'Saint-Dié',
      error: 'Le site de la collectivité est injoignable.',
    });
    expect(container.querySelector('h1')).toHaveAttribute('tabindex', '-1');
    expect(container.querySelector('[role="status"]')).toBeNull();
    const alert = container.querySelector('p[role="alert"]')!;
    // Drawn like a delivery failure, so that it does not read as ordinary text.
    expect(alert).toHaveClass('failure');
    expect(alert.textContent).toBe(
      'Le site de la collectivité est injoignable. Réessayez une fois connecté, ou ouvrez son site.',
    );
    const link = alert.querySelector('a')!;
    expect(link).toHaveTextContent('ouvrez son site');
    expect(link).toHaveAttribute('href', '#/site');
  });
});

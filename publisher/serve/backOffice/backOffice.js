// The back office page: lists a site's alerts, publishes and withdraws them through the
// publisher's interface. The token comes in the address's fragment, which the browser never
// sends; it is kept for this tab only and taken out of the address bar.
const TOKEN_KEY = 'civora-publish.jeton';
const LEVELS = { urgent: 'Urgent', important: 'Important', information: 'Information' };

const fromAddress = new URLSearchParams(location.hash.slice(1)).get('jeton');
if (fromAddress) {
  sessionStorage.setItem(TOKEN_KEY, fromAddress);
  history.replaceState(null, '', location.pathname);
}
const token = sessionStorage.getItem(TOKEN_KEY);

const $ = (id) => document.getElementById(id);
const dateFormat = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'long', timeStyle: 'short' });
let sites = [];

function say(message) {
  $('erreur').textContent = '';
  $('statut').textContent = message;
}

function fail(message) {
  $('statut').textContent = '';
  $('erreur').textContent = message;
}

async function api(path, init = {}) {
  const response = await fetch(path, {
    ...init,
    headers: { ...init.headers, Authorization: `Bearer ${token ?? ''}` },
  });
  const body = await response.json().catch(() => ({}));
  if (!response.ok) throw new Error(body.error ?? `Erreur ${response.status}.`);
  return body;
}

function currentSite() {
  return sites.find((site) => site.key === $('site').value);
}

function renderAlerts() {
  const site = currentSite();
  const list = $('alertes');
  list.replaceChildren();
  $('aucune').hidden = Boolean(site?.alerts.length);
  for (const alert of site?.alerts ?? []) {
    const item = document.createElement('li');
    item.className = `alerte alerte-${alert.level}`;
    const heading = document.createElement('h3');
    heading.textContent = `${LEVELS[alert.level]} : ${alert.title}`;
    item.append(heading);
    if (alert.text) {
      const text = document.createElement('p');
      text.textContent = alert.text;
      item.append(text);
    }
    const dates = document.createElement('p');
    dates.className = 'aide';
    dates.textContent =
      `Publiée le ${dateFormat.format(new Date(alert.start))}` +
      (alert.end ? `, jusqu’au ${dateFormat.format(new Date(alert.end))}` : ', sans fin prévue');
    item.append(dates);
    const withdraw = document.createElement('button');
    withdraw.type = 'button';
    withdraw.textContent = 'Retirer';
    withdraw.setAttribute('aria-label', `Retirer l’alerte « ${alert.title} »`);
    withdraw.addEventListener('click', () => void remove(site, alert));
    item.append(withdraw);
    list.append(item);
  }
}

async function load() {
  const chosen = $('site').value;
  sites = (await api('/api/sites')).sites;
  $('site').replaceChildren(
    ...sites.map((site) => new Option(site.name, site.key, false, site.key === chosen)),
  );
  renderAlerts();
}

async function remove(site, alert) {
  try {
    await api(`/api/sites/${encodeURIComponent(site.key)}/alerts/${alert.id}`, {
      method: 'DELETE',
    });
    await load();
    say(`Alerte « ${alert.title} » retirée.`);
    $('titre-liste').focus();
  } catch (error) {
    fail(error.message);
  }
}

async function publish(event) {
  event.preventDefault();
  const form = event.currentTarget;
  const data = new FormData(form);
  const end = String(data.get('end') ?? '');
  try {
    const site = currentSite();
    const { alert } = await api(`/api/sites/${encodeURIComponent(site.key)}/alerts`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        level: data.get('level'),
        title: data.get('title'),
        text: data.get('text'),
        end: end ? new Date(end).toISOString() : null,
      }),
    });
    form.reset();
    await load();
    say(`Alerte « ${alert.title} » publiée.`);
  } catch (error) {
    fail(error.message);
  }
}

$('titre-liste').tabIndex = -1;
$('site').addEventListener('change', renderAlerts);
$('publier').addEventListener('submit', (event) => void publish(event));
if (!token) {
  fail('Ouvrez l’adresse complète affichée au démarrage du publicateur : elle contient le jeton.');
} else {
  load().catch((error) => fail(error.message));
}

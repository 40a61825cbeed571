// The back office page: lists a site's alerts, publishes and withdraws them through the
// publisher's interface. The token comes in the address's fragment, which the browser never
// sends; it is kept for this tab only and taken out of the address bar.
const TOKEN_KEY = 'civora-publish.jeton';
const LEVELS = { urgent: 'Urgent', important: 'Important', information: 'Information' };
/** The form's fields by the name the interface gives them when it refuses an alert. */
const FIELDS = { title: 'titre', text: 'texte', end: 'fin' };

const fromAddress = new URLSearchParams(location.hash.slice(1)).get('jeton');
if (fromAddress) {
  sessionStorage.setItem(TOKEN_KEY, fromAddress);
  history.replaceState(null, '', location.pathname);
}
const token = sessionStorage.getItem(TOKEN_KEY);

const $ = (id) => document.getElementById(id);
const dateFormat = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'long', timeStyle: 'short' });
const MESSAGES = ['erreur', 'liste-message', 'publier-message'];
let sites = [];

/**
 * Shows one message, beside what the user just did, and moves focus to it: it comes into view
 * and a screen reader reads it. Any earlier message goes, so that none is left out of date.
 */
function tell(id, text, kind) {
  for (const other of MESSAGES) $(other).hidden = true;
  const message = $(id);
  message.textContent = text;
  message.className = `message ${kind}`;
  message.setAttribute('role', kind === 'erreur' ? 'alert' : 'status');
  message.hidden = false;
  message.focus();
}

/** Marks the field a refusal is about, described by the message; unmarks the others. */
function markField(name) {
  for (const id of Object.values(FIELDS)) {
    const field = $(id);
    const described = (field.getAttribute('aria-describedby') ?? '')
      .split(' ')
      .filter((token) => token && token !== 'publier-message');
    if (id === FIELDS[name]) {
      field.setAttribute('aria-invalid', 'true');
      described.push('publier-message');
    } else {
      field.removeAttribute('aria-invalid');
    }
    if (described.length) field.setAttribute('aria-describedby', described.join(' '));
    else field.removeAttribute('aria-describedby');
  }
}

class Refusal extends Error {
  constructor(message, field) {
    super(message);
    this.field = field;
  }
}

async function api(path, init = {}) {
  let response;
  try {
    response = await fetch(path, {
      ...init,
      headers: { ...init.headers, Authorization: `Bearer ${token ?? ''}` },
    });
  } catch {
    throw new Refusal('Le publicateur ne répond pas : est-il toujours lancé ?');
  }
  const body = await response.json().catch(() => ({}));
  if (!response.ok) throw new Refusal(body.error ?? `Erreur ${response.status}.`, body.field);
  return body;
}

function currentSite() {
  return sites.find((site) => site.key === $('site').value);
}

/** "1 refusée", "0 refusée", "2 refusées": a count and its noun, French style. */
const count = (number, singular, plural) => `${number} ${number > 1 ? plural : singular}`;

/** Where the pushes of an alert stand; null where the sender does not push for the site. */
function sentText(site, alert) {
  if (site.subscriptions === null) return null;
  const sent = alert.sent;
  if (!sent || sent.accepted + sent.refused + sent.pending === 0) {
    return 'Aucune notification envoyée pour cette alerte.';
  }
  return (
    `Notifications : ${count(sent.accepted, 'acceptée', 'acceptées')}, ` +
    `${count(sent.refused, 'refusée', 'refusées')}, ${sent.pending} en attente.`
  );
}

function renderSubscriptions(site) {
  const paragraph = $('abonnements');
  paragraph.hidden = site?.subscriptions == null;
  if (paragraph.hidden) return;
  paragraph.textContent =
    site.subscriptions === 0
      ? 'Aucun abonnement aux notifications de cette collectivité.'
      : `${count(site.subscriptions, 'abonnement', 'abonnements')} aux notifications de cette collectivité.`;
}

function renderAlerts() {
  const site = currentSite();
  renderSubscriptions(site);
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
    const sent = sentText(site, alert);
    if (sent) {
      const paragraph = document.createElement('p');
      paragraph.className = 'aide envois';
      paragraph.textContent = sent;
      item.append(paragraph);
    }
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

/** Asks before a withdrawal, which the application follows at its next reading. */
function confirmWithdrawal(alert) {
  const dialog = $('retrait');
  $('retrait-texte').textContent =
    `« ${alert.title} » disparaîtra de l’application à sa prochaine lecture du site. ` +
    'Pour la remettre, il faudra la publier de nouveau.';
  dialog.returnValue = '';
  dialog.showModal();
  // The harmless answer first: a second click or a stray Enter keeps the alert.
  $('retrait-garder').focus();
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'retirer'), {
      once: true,
    });
  });
}

async function remove(site, alert) {
  if (!(await confirmWithdrawal(alert))) return;
  try {
    await api(`/api/sites/${encodeURIComponent(site.key)}/alerts/${alert.id}`, {
      method: 'DELETE',
    });
    await load();
    tell('liste-message', `Alerte « ${alert.title} » retirée.`, 'statut');
  } catch (error) {
    tell('liste-message', error.message, 'erreur');
  }
}

async function publish(event) {
  event.preventDefault();
  const form = event.currentTarget;
  const data = new FormData(form);
  const end = String(data.get('end') ?? '');
  try {
    const site = currentSite();
    if (!site) throw new Refusal('Choisissez d’abord une collectivité.');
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
    markField(null);
    await load();
    tell('publier-message', `Alerte « ${alert.title} » publiée.`, 'statut');
  } catch (error) {
    // What was typed stays, to be corrected.
    markField(error.field);
    tell('publier-message', error.message, 'erreur');
  }
}

$('site').addEventListener('change', renderAlerts);
$('actualiser').addEventListener('click', () =>
  load().then(
    () => tell('liste-message', 'Alertes et notifications actualisées.', 'statut'),
    (error) => tell('liste-message', error.message, 'erreur'),
  ),
);
$('publier').addEventListener('submit', (event) => void publish(event));
$('retrait-garder').addEventListener('click', () => $('retrait').close('garder'));
$('retrait-confirmer').addEventListener('click', () => $('retrait').close('retirer'));
if (!token) {
  tell(
    'erreur',
    'Ouvrez l’adresse complète affichée au démarrage du publicateur : elle contient le jeton.',
    'erreur',
  );
} else {
  load().catch((error) => tell('erreur', error.message, 'erreur'));
}

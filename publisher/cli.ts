// civora-publish: the tenants' publishing kit on the command line.
import { readFile, rm } from 'node:fs/promises';
import { homedir } from 'node:os';
import { parseArgs, type ParseArgsConfig } from 'node:util';
import { formatDate, type Alert } from '@civora/documents';
import { alertIdOf } from './alerts/alertId';
import { listAlerts, publishAlert, withdrawAlert } from './alerts/writer';
import { countBySeverity, type Finding } from './check/findings';
import { checkFolder, type CheckResult } from './check/folder';
import { checkUrl } from './check/remote';
import { isDatabaseAddress, shownAddress } from './push/openStore';
import { readIntervalMs } from './push/readSchedule';
import type { SubscriptionLimits } from './push/subscriptionLimits';
import { readSenderKeys, loadSenderKeys } from './push/vapidKeys';
import { defaultDataDir } from './serve/authority';
import { servePush } from './serve/pushServer';
import { serve } from './serve/server';
import { writeStateFile } from './serve/stateFile';
import { serveWorker } from './serve/workerServer';
import { terminalText } from './terminalText';
import { trustAuthority, untrustAuthority, type StoreResult } from './trust/trust';

class UsageError extends Error {}

const HELP: Record<string, string> = {
  main: `civora-publish : publier les documents qu’une collectivité met à disposition de l’application.

Commandes :
  check <dossier | adresse https>   vérifie un registre ou les documents d’un site
  alert publish <dossier> …         publie une alerte dans app/alerts.json
  alert withdraw <dossier> <id>     retire une alerte
  alert list <dossier>              liste les alertes en cours
  serve <dossier>                   sert les sites d’un dossier en HTTPS local, avec l’espace de publication
  push key                          affiche la clé publique de l’expéditeur d’alertes
  push serve <dossier> --listen …   reçoit les abonnements et envoie les alertes en notification
                                    (ou --registry … : celles de collectivités lues à distance)
  push worker --database …          envoie, à plusieurs, les notifications d’une base PostgreSQL
  trust                             fait accepter l’autorité locale par Chromium et Firefox
  untrust                           la leur retire

« civora-publish <commande> --help » détaille chaque commande.`,
  check: `civora-publish check <dossier | adresse https> [--json] [--ca <fichier>]
                     [--data-dir <dossier>]

Lit app/registry.json d’un registre (ou un fichier de registre donné seul, comme celui de
push serve --registry), ou app/manifest.json et app/alerts.json d’un site, et liste ce que l’application ignorera, modifiera ou refusera (erreurs) et ce qui surprendra
(avertissements). Avec une adresse, vérifie aussi HTTPS, le statut, le type JSON,
Access-Control-Allow-Origin, le cache et ETag ou Last-Modified. Si le dossier de données a
une clé d’expéditeur d’alertes, avertit d’un bloc push qui en nomme une autre.

  --json                 résultat en JSON
  --ca <fichier>         autorité de certification supplémentaire à accepter (PEM)
  --data-dir <dossier>   dossier de données de l’expéditeur (le même que pour serve)

Statut de sortie : 1 s’il y a au moins une erreur.`,
  alert: `civora-publish alert publish|withdraw|list <dossier> …

  alert publish <dossier> --level <niveau> --title <titre> [--text <texte>] [--end <date>]
      niveau : urgent, important ou information ; fin : AAAA-MM-JJTHH:MM, à l’heure de cet
      ordinateur sauf fuseau indiqué (Z ou ±HH:MM), par exemple 2026-12-24T18:00
  alert withdraw <dossier> <id>
  alert list <dossier> [--json]

<dossier> est celui du site, qui contient app/alerts.json. Chaque écriture est vérifiée,
atomique, et garde les autres alertes telles quelles. Un identifiant n’est jamais donné deux
fois, même après un retrait : le plus grand donné est gardé dans app/.alerts.json.highest-id.`,
  serve: `civora-publish serve <dossier> [--first-port <port>] [--data-dir <dossier>]
                     [--state-file <fichier>] [--contact <adresse>]
                     [--database <postgresql://…>] [--json]

Sert en HTTPS, sur la boucle locale, chaque sous-dossier : un registre (app/registry.json) ou
un site (app/manifest.json) à l’origine de son site_url, sur un port de localhost, et un espace
de publication des alertes. Les adresses des documents sont réécrites vers ces ports.
Pour chaque site dont le manifeste a un bloc push sur ces origines, reçoit les abonnements à
ses adresses et envoie chaque nouvelle alerte en notification aux abonnés ; le manifeste servi
nomme la clé de l’expéditeur.

  --first-port <port>    ports fixes à partir de celui-ci (sinon des ports libres)
  --data-dir <dossier>   où garder l’autorité de certification locale, la clé de l’expéditeur
                         et ses abonnements
  --state-file <fichier> écrit l’état (adresses, autorité, espace de publication) en JSON,
                         lisible par vous seul
  --contact <adresse>    contact donné aux services de notification (mailto: ou https:) ;
                         par défaut l’e-mail du premier manifeste qui en a un
  --database <adresse>   garde abonnements et envois dans cette base PostgreSQL
                         (postgresql://utilisateur@hôte/base) plutôt que dans le dossier de données
  --json                 écrit l’état en une ligne JSON sur la sortie standard

S’arrête proprement sur SIGINT ou SIGTERM.`,
  trust: `civora-publish trust [--data-dir <dossier>] [--json]

Ajoute l’autorité de certification locale du publieur aux magasins de certificats de
l’utilisateur : celui de Chromium (~/.pki/nssdb, créé s’il manque) et celui de chaque profil
Firefox. Le back office et les sites servis par « serve » s’ouvrent alors sans erreur de
certificat. Cette autorité ne peut certifier que localhost, 127.0.0.0/8 et ::1.
Sans effet là où elle est déjà ; les navigateurs ouverts la prennent en compte au redémarrage.
Nécessite certutil (paquet libnss3-tools).

  --data-dir <dossier>   où est gardée l’autorité (le même que pour serve)
  --json                 résultat en JSON`,
  push: `civora-publish push key|serve|worker …

  push key [--data-dir <dossier>]
      affiche la clé publique de l’expéditeur d’alertes (la crée au premier usage), à mettre
      dans public_key du bloc push de chaque manifeste
  push serve [<dossier>] --listen <adresse:port> [--registry <adresse https | fichier>]
                       [--read-interval <secondes>] [--data-dir <dossier>] [--contact <adresse>]
                       [--database <postgresql://…>] [--subscriptions-per-address <n>]
                       [--subscriptions-per-site <n>] [--push-services <noms>] [--json]
      reçoit en HTTP simple, derrière le serveur web de la collectivité, les abonnements aux
      adresses subscribe_url et unsubscribe_url des manifestes de <dossier>, et envoie chaque
      nouvelle alerte de leur app/alerts.json en notification aux abonnés ; refuse les
      abonnements dont le service de notification est une adresse IP ou un réseau privé.
      Avec --registry, lit aussi à distance l’app/alerts.json de chaque collectivité du
      registre et reçoit ses abonnements à /<slug>/abonnement et /<slug>/desabonnement ;
      <dossier> devient facultatif et --contact obligatoire sans lui
  push worker --database <postgresql://…> [--listen <adresse:port>] [--data-dir <dossier>]
              [--contact <adresse>] [--read-interval <secondes>] [--json]
      envoie les notifications en attente dans la base, et lit sa part des documents des
      collectivités lues à distance, avec les autres « push worker » et « push serve » de cette
      base, sur cette machine ou d’autres ; le dossier de données doit contenir le fichier
      push/vapid.json de l’expéditeur qui reçoit les abonnements

  --listen <adresse:port>  où écouter, par exemple 127.0.0.1:8090 ; /sante et /metriques y
                           répondent (pour push worker, seules adresses servies)
  --registry <source>      registre des collectivités lues à distance : son adresse https
                           (…/app/registry.json) ou un fichier du même contenu
  --read-interval <s>      lit chaque document lu à distance toutes les <s> secondes
                           (10 à 3600, 60 par défaut)
  --data-dir <dossier>     où garder la clé (fichier lisible par vous seul) et les abonnements
  --contact <adresse>      contact donné aux services de notification (mailto: ou https:) ;
                           par défaut l’e-mail du premier manifeste qui en a un (push serve),
                           celui que push serve a noté dans la base (push worker)
  --database <adresse>     base PostgreSQL des abonnements, des envois et de leur file,
                           par exemple postgresql://civora@db.example/civora ; sans elle,
                           un fichier SQLite du dossier de données (un seul processus). Mettez
                           le mot de passe dans ~/.pgpass ou PGPASSWORD, pas dans l’adresse :
                           la ligne de commande est visible des autres utilisateurs
  --subscriptions-per-address <n>
                           abonnements acceptés par heure d’une même adresse de client
                           (IPv6 : son /64) ; 200 par défaut
  --subscriptions-per-site <n>
                           abonnements au plus par collectivité ; 1000000 par défaut
  --push-services <noms>   seuls services de notification acceptés, noms de serveurs séparés
                           par des virgules (*.exemple.net pour tout nom sous exemple.net) ;
                           tous ceux d’Internet par défaut
  --json                   écrit les adresses et la clé en une ligne JSON

S’arrête proprement sur SIGINT ou SIGTERM.`,
  untrust: `civora-publish untrust [--json]

Retire des magasins de certificats de Chromium et de Firefox l’autorité locale que
« civora-publish trust » y a ajoutée, et rien d’autre.`,
};

type Values = Record<string, string | boolean | string[] | undefined>;

function parse(
  args: string[],
  options: ParseArgsConfig['options'] = {},
): { values: Values; positionals: string[] } {
  try {
    return parseArgs({
      args,
      options: { ...options, help: { type: 'boolean', short: 'h' }, json: { type: 'boolean' } },
      allowPositionals: true,
    });
  } catch (error) {
    throw new UsageError((error as Error).message);
  }
}

/** One line made of texts from documents or servers, for a terminal. */
function printLine(line: string): void {
  console.log(terminalText(line));
}

function printFindings(result: CheckResult): void {
  printLine(`Vérification de ${result.target}`);
  for (const { document, passed } of result.documents) {
    const http = result.findings.some(
      (finding) => finding.document === document && finding.path === '(HTTP)',
    );
    const headers = passed.length && !http ? ' : en-têtes HTTP conformes' : '';
    printLine(`  ${document}${headers}${passed.length ? ` (${passed.join(', ')})` : ''}`);
  }
  const label: Record<Finding['severity'], string> = { error: 'erreur', warning: 'attention' };
  for (const finding of result.findings) {
    printLine(`${label[finding.severity].padEnd(10)}${finding.document} ${finding.path}`);
    printLine(`          ${finding.message}`);
  }
  const { error, warning } = countBySeverity(result.findings);
  const errors = error === 0 ? 'aucune erreur' : `${error} erreur${error > 1 ? 's' : ''}`;
  const warnings =
    warning === 0 ? 'aucun avertissement' : `${warning} avertissement${warning > 1 ? 's' : ''}`;
  console.log(`Bilan : ${errors}, ${warnings}.`);
}

async function check(args: string[]): Promise<number> {
  const { values, positionals } = parse(args, {
    ca: { type: 'string', multiple: true },
    'data-dir': { type: 'string' },
  });
  if (values.help) return help('check');
  const [target] = positionals;
  if (!target || positionals.length > 1)
    throw new UsageError('check attend un dossier ou une adresse.');
  const ca = await Promise.all(
    ((values.ca as string[] | undefined) ?? []).map((file) => readFile(file, 'utf8')),
  );
  const senderKey =
    (await readSenderKeys((values['data-dir'] as string | undefined) ?? defaultDataDir()))
      ?.publicKey ?? null;
  const result = /^[a-z]+:\/\//i.test(target)
    ? await checkUrl(target, { ca, senderKey })
    : await checkFolder(target, Date.now(), senderKey);
  if (values.json) {
    const counts = countBySeverity(result.findings);
    printLine(JSON.stringify({ ...result, errors: counts.error, warnings: counts.warning }));
  } else {
    printFindings(result);
  }
  return countBySeverity(result.findings).error > 0 ? 1 : 0;
}

function describeAlert(alert: Alert): string {
  const end = alert.end ? `, jusqu’au ${formatDate(alert.end)}` : '';
  return terminalText(`${alert.id}  [${alert.level}] ${alert.title}${end}`);
}

async function alert(args: string[]): Promise<number> {
  const [action, ...rest] = args;
  const { values, positionals } = parse(rest, {
    level: { type: 'string' },
    title: { type: 'string' },
    text: { type: 'string' },
    end: { type: 'string' },
  });
  if (values.help || !action || action === '--help' || action === '-h') return help('alert');
  const [site, id] = positionals;
  if (!site) throw new UsageError('indiquez le dossier du site.');
  const print = (value: unknown, text: string) =>
    console.log(values.json ? terminalText(JSON.stringify(value)) : text);
  if (action === 'publish') {
    const published = await publishAlert(site, {
      level: (values.level as string | undefined) ?? '',
      title: (values.title as string | undefined) ?? '',
      text: values.text as string | undefined,
      end: values.end as string | undefined,
    });
    print(published, `Alerte publiée : ${describeAlert(published)}`);
  } else if (action === 'withdraw') {
    if (!id || !/^-?\d+$/.test(id))
      throw new UsageError('indiquez l’identifiant de l’alerte à retirer.');
    const withdrawn = await withdrawAlert(site, alertIdOf(id));
    print(withdrawn, `Alerte ${id} retirée.`);
  } else if (action === 'list') {
    const alerts = await listAlerts(site);
    print(alerts, alerts.length ? alerts.map(describeAlert).join('\n') : 'Aucune alerte en cours.');
  } else {
    throw new UsageError(`action inconnue : ${action}.`);
  }
  return 0;
}

async function serveCommand(args: string[]): Promise<number> {
  const { values, positionals } = parse(args, {
    'first-port': { type: 'string' },
    'data-dir': { type: 'string' },
    'state-file': { type: 'string' },
    contact: { type: 'string' },
    database: { type: 'string' },
  });
  if (values.help) return help('serve');
  const [folder] = positionals;
  if (!folder) throw new UsageError('indiquez le dossier à servir.');
  const firstPort = values['first-port'] === undefined ? undefined : Number(values['first-port']);
  if (
    firstPort !== undefined &&
    !(Number.isInteger(firstPort) && firstPort > 0 && firstPort < 65536)
  ) {
    throw new UsageError('--first-port attend un numéro de port.');
  }
  // Listened for before anything is printed: whoever reads the first line may signal at once.
  const stopping = stopSignal();
  const served = await serve({
    folder,
    firstPort,
    dataDir: values['data-dir'] as string | undefined,
    contact: values.contact as string | undefined,
    database: databaseAddress(values.database),
  });
  const stateFile = values['state-file'] as string | undefined;
  if (stateFile) await writeStateFile(stateFile, served.state);
  const { state } = served;
  if (values.json) {
    console.log(JSON.stringify(state));
  } else {
    if (state.registry) console.log(`Registre : ${state.registry}`);
    for (const [key, site] of Object.entries(state.sites)) console.log(`Site ${key} : ${site}`);
    console.log(`Espace de publication : ${state.backOffice}`);
    console.log(`Autorité de certification locale : ${state.ca}`);
    if (state.pushKey) console.log(`Clé de l’expéditeur d’alertes : ${state.pushKey}`);
    console.log('Arrêt : Ctrl+C');
  }
  await stopping;
  await served.stop();
  if (stateFile) await rm(stateFile, { force: true });
  return 0;
}

function stopSignal(): Promise<void> {
  return new Promise<void>((resolve) => {
    const end = () => resolve();
    process.once('SIGINT', end);
    process.once('SIGTERM', end);
  });
}

/** host:port, [v6]:port; port 0 is any free port. */
function listenAddress(text: string | undefined): { host: string; port: number } {
  const match = /^(?:\[([^\]]+)\]|([^:[\]]+)):(\d{1,5})$/.exec(text ?? '');
  const port = Number(match?.[3]);
  if (!match || port > 65535) {
    throw new UsageError('--listen attend une adresse et un port, par exemple 127.0.0.1:8090.');
  }
  return { host: (match[1] ?? match[2])!, port };
}

/** A --database value: a PostgreSQL address, or none. */
function databaseAddress(value: string | boolean | string[] | undefined): string | undefined {
  if (value === undefined) return undefined;
  if (typeof value !== 'string' || !isDatabaseAddress(value)) {
    throw new UsageError('--database attend une adresse postgresql://….');
  }
  return value;
}

/** The limits on subscriptions that `push serve` was given; the defaults for the others. */
function subscriptionLimits(values: Values): Partial<SubscriptionLimits> {
  const count = (option: string): number | undefined => {
    const value = values[option];
    if (value === undefined) return undefined;
    const number = Number(value);
    if (typeof value !== 'string' || !/^\d+$/.test(value) || number < 1) {
      throw new UsageError(`--${option} attend un nombre entier positif.`);
    }
    return number;
  };
  const services = values['push-services'];
  if (services !== undefined && typeof services !== 'string') {
    throw new UsageError('--push-services attend des noms de serveurs séparés par des virgules.');
  }
  const names = services
    ?.split(',')
    .map((name) => name.trim())
    .filter(Boolean);
  if (names !== undefined && !names.length) {
    throw new UsageError('--push-services attend des noms de serveurs séparés par des virgules.');
  }
  return {
    perAddressPerHour: count('subscriptions-per-address'),
    perSite: count('subscriptions-per-site'),
    pushServices: names,
  };
}

/** A --read-interval value in seconds, or none (the default interval). */
function readInterval(value: string | boolean | string[] | undefined): number | undefined {
  if (value === undefined) return undefined;
  try {
    return readIntervalMs(String(value));
  } catch (error) {
    throw new UsageError(`--read-interval : ${(error as Error).message}`);
  }
}

async function pushWorkerCommand(
  values: Values,
  positionals: string[],
  dataDir: string,
): Promise<number> {
  const database = databaseAddress(values.database);
  if (!database) throw new UsageError('push worker attend --database postgresql://….');
  if (positionals.length || values.registry) {
    throw new UsageError(
      'push worker n’attend que --database, --listen, --data-dir, --contact et --read-interval.',
    );
  }
  const listen = values.listen === undefined ? null : listenAddress(values.listen as string);
  const intervalMs = readInterval(values['read-interval']);
  // Listened for before anything is printed: whoever reads the first line may signal at once.
  const stopping = stopSignal();
  const served = await serveWorker({
    dataDir,
    database,
    contact: values.contact as string | undefined,
    allowLoopback: false,
    readIntervalMs: intervalMs,
    log: (line) => console.error(`civora-publish : ${terminalText(line)}`),
    listen,
  });
  const { worker } = served;
  const shown = shownAddress(database);
  if (values.json) {
    console.log(
      JSON.stringify({
        worker: worker.worker,
        database: shown,
        ...(served.listen ? { listen: served.listen } : {}),
        pid: process.pid,
      }),
    );
  } else {
    console.log(`Expéditeur ${worker.worker} : base ${shown}`);
    if (served.listen) console.log(`Écoute : ${served.listen}`);
    console.log('Arrêt : Ctrl+C');
  }
  await stopping;
  await served.stop();
  return 0;
}

async function pushCommand(args: string[]): Promise<number> {
  const [action, ...rest] = args;
  const { values, positionals } = parse(rest, {
    'data-dir': { type: 'string' },
    listen: { type: 'string' },
    contact: { type: 'string' },
    database: { type: 'string' },
    registry: { type: 'string' },
    'read-interval': { type: 'string' },
    'subscriptions-per-address': { type: 'string' },
    'subscriptions-per-site': { type: 'string' },
    'push-services': { type: 'string' },
  });
  if (values.help || !action || action === '--help' || action === '-h') return help('push');
  const dataDir = (values['data-dir'] as string | undefined) ?? defaultDataDir();
  if (action === 'key') {
    if (
      positionals.length ||
      values.listen ||
      values.contact ||
      values.database ||
      values.registry ||
      values['read-interval'] ||
      values['subscriptions-per-address'] ||
      values['subscriptions-per-site'] ||
      values['push-services']
    ) {
      throw new UsageError('push key n’attend que --data-dir.');
    }
    const { publicKey } = await loadSenderKeys(dataDir);
    console.log(values.json ? JSON.stringify({ publicKey }) : publicKey);
    return 0;
  }
  if (action === 'worker') return pushWorkerCommand(values, positionals, dataDir);
  if (action !== 'serve') throw new UsageError(`action inconnue : ${action}.`);
  const [folder, extra] = positionals;
  const registry = values.registry as string | undefined;
  if ((!folder && registry === undefined) || extra !== undefined) {
    throw new UsageError('indiquez le dossier des sites ou --registry.');
  }
  if (!folder && values.contact === undefined) {
    throw new UsageError('sans dossier de sites, indiquez --contact mailto:… ou https:….');
  }
  const { host, port } = listenAddress(values.listen as string | undefined);
  const intervalMs = readInterval(values['read-interval']);
  // Listened for before anything is printed: whoever reads the first line may signal at once.
  const stopping = stopSignal();
  const served = await servePush({
    folder,
    registry,
    intervalMs,
    host,
    port,
    dataDir,
    contact: values.contact as string | undefined,
    database: databaseAddress(values.database),
    limits: subscriptionLimits(values),
  });
  for (const key of served.otherKeys) {
    console.error(
      `civora-publish : attention, le manifeste de ${key} ne nomme pas la clé de l’expéditeur ` +
        `(${served.publicKey}) : les navigateurs abonnés refuseront ses notifications.`,
    );
  }
  if (values.json) {
    const { listen, publicKey, sites } = served;
    console.log(JSON.stringify({ listen, publicKey, sites, pid: process.pid }));
  } else {
    console.log(`Écoute : ${served.listen}`);
    console.log(`Clé de l’expéditeur d’alertes : ${served.publicKey}`);
    for (const [key, addresses] of Object.entries(served.sites)) {
      console.log(`Site ${key} : ${addresses.subscribe} et ${addresses.unsubscribe}`);
    }
    console.log('Arrêt : Ctrl+C');
  }
  await stopping;
  await served.stop();
  return 0;
}

const OUTCOMES: Record<StoreResult['outcome'], string> = {
  added: 'ajoutée à',
  present: 'déjà présente dans',
  removed: 'retirée de',
  absent: 'absente de',
  failed: 'échec pour',
};

function printStores(stores: StoreResult[]): void {
  for (const { label, folder, outcome, error } of stores) {
    console.log(`  ${OUTCOMES[outcome]} ${label} : ${folder}${error ? `\n    ${error}` : ''}`);
  }
}

const storesStatus = (stores: StoreResult[]): number =>
  stores.some((store) => store.outcome === 'failed') ? 1 : 0;

async function trustCommand(args: string[]): Promise<number> {
  const { values, positionals } = parse(args, { 'data-dir': { type: 'string' } });
  if (values.help) return help('trust');
  if (positionals.length) throw new UsageError('trust n’attend aucun argument.');
  const { caPath, stores } = await trustAuthority(
    homedir(),
    values['data-dir'] as string | undefined,
  );
  if (values.json) {
    console.log(JSON.stringify({ ca: caPath, stores }));
  } else {
    console.log(`Autorité de certification locale ${caPath}`);
    printStores(stores);
    if (stores.some((store) => store.outcome === 'added')) {
      console.log('Redémarrez les navigateurs ouverts pour qu’ils la prennent en compte.');
    }
  }
  return storesStatus(stores);
}

async function untrustCommand(args: string[]): Promise<number> {
  const { values, positionals } = parse(args);
  if (values.help) return help('untrust');
  if (positionals.length) throw new UsageError('untrust n’attend aucun argument.');
  const stores = await untrustAuthority(homedir());
  if (values.json) {
    console.log(JSON.stringify({ stores }));
  } else {
    console.log('Autorité de certification locale du publieur');
    printStores(stores);
  }
  return storesStatus(stores);
}

function help(command: string): number {
  console.log(HELP[command] ?? HELP.main);
  return 0;
}

const COMMANDS: Record<string, (args: string[]) => Promise<number>> = {
  check,
  alert,
  serve: serveCommand,
  push: pushCommand,
  trust: trustCommand,
  untrust: untrustCommand,
};

export async function main(argv: string[]): Promise<number> {
  const [command, ...args] = argv;
  if (!command || command === '--help' || command === '-h' || command === 'help')
    return help('main');
  const run = COMMANDS[command];
  try {
    if (!run) throw new UsageError(`commande inconnue : ${command}.`);
    return await run(args);
  } catch (error) {
    if (error instanceof UsageError) {
      console.error(`civora-publish : ${error.message}\n\n${HELP[run ? command : 'main']}`);
      return 2;
    }
    // Refused input, a missing folder, openssl failing: one line says what went wrong.
    console.error(`civora-publish : ${terminalText((error as Error).message)}`);
    return 1;
  }
}

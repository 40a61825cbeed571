// The sender's counters, as a monitoring system scrapes them: Prometheus's text exposition format,
// version 0.0.4. A handful of families, written by hand: a library would weigh more than they do.

import type { PushStore } from './pushStore';

export const METRICS_CONTENT_TYPE = 'text/plain; version=0.0.4; charset=utf-8';

type Labels = Record<string, string>;

/** A value read when the metrics are asked for (from the store, say). */
export type Sample = { labels?: Labels; value: number };

interface Family {
  name: string;
  help: string;
  type: 'counter' | 'gauge';
  labelNames: readonly string[];
  /** The series by their labels' text. */
  series: Map<string, { labels: Labels; value: number }>;
  read?: () => Promise<Sample[]> | Sample[];
}

export interface Counter {
  /** Adds `amount` (1 by default) to the series of these labels. */
  add(labels?: Labels, amount?: number): void;
  /** The series' value (tests, the report at stop). */
  value(labels?: Labels): number;
}

const NAME = /^[a-zA-Z_:][a-zA-Z0-9_:]*$/;
const LABEL = /^[a-zA-Z_][a-zA-Z0-9_]*$/;

function escapeHelp(text: string): string {
  return text.replace(/\\/g, '\\\\').replace(/\n/g, '\\n');
}

function escapeLabel(text: string): string {
  return text.replace(/\\/g, '\\\\').replace(/\n/g, '\\n').replace(/"/g, '\\"');
}

function formatValue(value: number): string {
  if (Number.isNaN(value)) return 'NaN';
  if (value === Infinity) return '+Inf';
  if (value === -Infinity) return '-Inf';
  return String(value);
}

function labelText(labelNames: readonly string[], labels: Labels): string {
  if (labelNames.length === 0) return '';
  const pairs = labelNames.map((name) => `${name}="${escapeLabel(labels[name] ?? '')}"`);
  return `{${pairs.join(',')}}`;
}

export class Metrics {
  private readonly families: Family[] = [];

  private family(
    name: string,
    help: string,
    type: Family['type'],
    labelNames: readonly string[],
  ): Family {
    if (!NAME.test(name) || labelNames.some((label) => !LABEL.test(label))) {
      throw new Error(`nom de mesure invalide : ${name}`);
    }
    if (this.families.some((family) => family.name === name)) {
      throw new Error(`mesure déjà déclarée : ${name}`);
    }
    const family: Family = { name, help, type, labelNames, series: new Map() };
    this.families.push(family);
    return family;
  }

  /**
   * A counter. `maxSeries` bounds how many label sets it keeps, when its labels come from
   * outside (push services are named by whoever subscribes): past it, new sets are counted under
   * `other` for every label.
   */
  counter(
    name: string,
    help: string,
    labelNames: readonly string[] = [],
    maxSeries = Infinity,
  ): Counter {
    const family = this.family(name, help, 'counter', labelNames);
    const other = Object.fromEntries(labelNames.map((label) => [label, 'other']));
    const seriesOf = (wanted: Labels) => {
      let labels = wanted;
      let key = labelText(labelNames, labels);
      let series = family.series.get(key);
      if (!series && family.series.size >= maxSeries) {
        labels = other;
        key = labelText(labelNames, labels);
        series = family.series.get(key);
      }
      if (!series) {
        series = { labels: { ...labels }, value: 0 };
        family.series.set(key, series);
      }
      return series;
    };
    // A counter without labels is shown from the start, at 0: "none yet" is a value to chart.
    if (labelNames.length === 0) seriesOf({});
    return {
      add(labels = {}, amount = 1) {
        seriesOf(labels).value += amount;
      },
      value: (labels = {}) => family.series.get(labelText(labelNames, labels))?.value ?? 0,
    };
  }

  /** A gauge read when the metrics are asked for. */
  gauge(
    name: string,
    help: string,
    read: () => Promise<Sample[]> | Sample[],
    labelNames: readonly string[] = [],
  ): void {
    this.family(name, help, 'gauge', labelNames).read = read;
  }

  /** The exposition text; a gauge whose reading fails is left out, the rest still given. */
  async render(): Promise<string> {
    const blocks = await Promise.all(
      this.families.map(async (family) => {
        let samples: Sample[];
        if (family.read) {
          try {
            samples = await family.read();
          } catch {
            return '';
          }
        } else {
          samples = [...family.series.values()];
        }
        const lines = [`# HELP ${family.name} ${escapeHelp(family.help)}`];
        lines.push(`# TYPE ${family.name} ${family.type}`);
        for (const sample of samples) {
          const labels = labelText(family.labelNames, sample.labels ?? {});
          lines.push(`${family.name}${labels} ${formatValue(sample.value)}`);
        }
        return `${lines.join('\n')}\n`;
      }),
    );
    return blocks.join('');
  }
}

/** What the store tells of the sender's state: the pushes waiting and the subscriptions. */
export type ObservedStore = Pick<PushStore, 'health' | 'subscriptionTotal'>;

/** The outcome a push's step is counted under. */
const PUSH_OUTCOMES = {
  accepted: 'accepted',
  gone: 'refused',
  refused: 'refused',
  retry: 'retried',
} as const;

/** Push services known by origin; past this many, the rest are counted together. */
const MAX_PUSH_SERVICES = 100;

export interface SenderMetrics {
  metrics: Metrics;
  /** Counts one push's outcome under its push service (the endpoint's origin). */
  countPush(endpoint: string, step: { kind: keyof typeof PUSH_OUTCOMES }): void;
  documentsRead: Counter;
  documentsNotModified: Counter;
  /** By `site`, the authority's key. */
  documentFailures: Counter;
}

/** The sender's counters, and the gauges read from the store when they are asked for. */
export function senderMetrics(store: ObservedStore, now: () => number = Date.now): SenderMetrics {
  const metrics = new Metrics();
  const pushes = metrics.counter(
    'civora_pushes_total',
    'Pushes answered or given up, by push service and outcome.',
    ['service', 'outcome'],
    MAX_PUSH_SERVICES * 3,
  );
  metrics.gauge('civora_subscriptions', 'Subscriptions of every authority.', async () => [
    { value: await store.subscriptionTotal() },
  ]);
  const health = () => store.health();
  metrics.gauge('civora_push_queue_depth', 'Pushes pending, due or not.', async () => [
    { value: (await health()).queueDepth },
  ]);
  metrics.gauge(
    'civora_oldest_pending_push_age_seconds',
    'How long the oldest pending push has waited; 0 when none waits.',
    async () => {
      const { oldestPendingAt } = await health();
      return [
        { value: oldestPendingAt === null ? 0 : Math.max(0, now() - oldestPendingAt) / 1000 },
      ];
    },
  );
  const documentsRead = metrics.counter(
    'civora_documents_read_total',
    'Alerts documents read on the authorities’ sites, whatever the answer.',
  );
  const documentsNotModified = metrics.counter(
    'civora_documents_not_modified_total',
    'Reads of an alerts document answered 304 Not Modified.',
  );
  const documentFailures = metrics.counter(
    'civora_document_failures_total',
    'Reads of an alerts document that failed, by authority.',
    ['site'],
  );
  return {
    metrics,
    countPush(endpoint, step) {
      let service: string;
      try {
        service = new URL(endpoint).origin;
      } catch {
        service = 'other';
      }
      pushes.add({ service, outcome: PUSH_OUTCOMES[step.kind] });
    },
    documentsRead,
    documentsNotModified,
    documentFailures,
  };
}

// A publishing process for tests: publishes an urgent alert titled by each line it reads, and
// answers each with a line, so that a test can start publishers in several processes at once.
import { createInterface } from 'node:readline';
import { publishAlert } from '../../publisher/alerts/writer';

const [site] = process.argv.slice(2);
for await (const title of createInterface({ input: process.stdin })) {
  try {
    const alert = await publishAlert(site!, { level: 'urgent', title });
    console.log(`publiée ${alert.id}`);
  } catch (error) {
    console.log(`refusée ${(error as Error).message}`);
  }
}

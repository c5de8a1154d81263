// Writes the site's list of modules, modules.json, from their descriptions:
//   node modules.mjs <site/modules> <folder>...
// [{"dir": <folder>, "name": <the module's name>}, ...] in the order given.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [modules, ...folders] = process.argv.slice(2);
const list = folders.map((dir) => ({
  dir,
  name: JSON.parse(readFileSync(join(modules, dir, 'description.json'), 'utf8')).name,
}));
writeFileSync(join(modules, 'modules.json'), JSON.stringify(list, null, 2) + '\n');

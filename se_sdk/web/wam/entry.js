// A module's WAM as a WAM host loads it: the build copies this file as
// site/modules/<Dir>/index.js; the module is the folder it is in.
import { SeWam } from '../../wam/SeWam.js';

export default class SeModuleWam extends SeWam {
  static baseUrl = new URL('./', import.meta.url).href;
}

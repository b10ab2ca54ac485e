// The page's composition root: every window runs this once, top to bottom.
import { isNative } from './core/bridge.js';

document.documentElement.dataset.shell = isNative ? 'native' : 'browser';

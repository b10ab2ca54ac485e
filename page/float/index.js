// The floating-reader area: its operations are offered to the others by name.
import { provide } from '../core/hooks.js';
import { openFloat, closeFloat, loadPendingFloatFiles } from './open.js';
import { stackAdd, dropOnFloat } from './stack.js';

Object.entries({ openFloat, closeFloat, loadPendingFloatFiles, stackAdd, dropOnFloat })
  .forEach(([name, fn]) => provide(name, fn));

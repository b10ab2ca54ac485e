// The floating-reader area: it answers the documents area's events.
import { on } from '../core/events.js';
import { openFloat, closeFloat } from './open.js';
import { stackAdd, dropOnFloat } from './stack.js';

on('floatAsked', ({ id, fresh }) => openFloat(id, fresh));
on('docClosed', ({ id }) => closeFloat(id));
on('floatFilesCame', ({ file, dropped }) => (file ? stackAdd(file) : dropOnFloat(dropped)));

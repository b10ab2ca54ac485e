// The reading themes' area: loading it provides the decoration calls of the
// render and the welcome document, and answers the frame's theme events.
import { on } from '../core/events.js';
import { refreshReading } from './framework.js';
import { updateThemeTryBanner, endThemeTryOn } from './tryon.js';
import './copy.js';

on('lookApplied', refreshReading);
on('lookApplied', updateThemeTryBanner);
on('readingChosen', endThemeTryOn);

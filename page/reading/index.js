// The reading themes' area: loading it provides the decoration hooks the
// render, the theme and the welcome document call.
import { on } from '../core/events.js';
import { refreshReading } from './framework.js';
import { updateThemeTryBanner, endThemeTryOn } from './tryon.js';
import './copy.js';

on('lookApplied', refreshReading);
on('lookApplied', updateThemeTryBanner);
on('readingChosen', endThemeTryOn);

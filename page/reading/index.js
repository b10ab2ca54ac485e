// The reading themes' area: loading it provides the render's decoration
// calls, and answers the frame's theme events and the drawn diagrams.
import { on } from '../core/events.js';
import { refreshReading } from './framework.js';
import { updateThemeTryBanner, endThemeTryOn } from './tryon.js';
import './copy.js';

on('lookApplied', refreshReading);
on('lookApplied', updateThemeTryBanner);
on('readingChosen', endThemeTryOn);
on('diagramsDrawn', refreshReading);

// The reading themes' area: loading it provides the decoration hooks the
// render, the theme and the welcome document call.
import './framework.js';
import './tryon.js';
import './copy.js';

// The update dialog. Loaded as a classic script before the page's modules.

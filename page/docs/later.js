// Call points of areas still to come (recent list, shelf, floating readers);
// each does nothing until its area replaces it.
export function addRecent(_file) {}
export function shelfAdd(_paths) {}
export function markShelf() {}
export function closeFloatFor(_id) {}

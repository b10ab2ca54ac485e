// Call points of an area still to come (floating readers); each does
// nothing until its area replaces it.
export function closeFloatFor(_id) {}

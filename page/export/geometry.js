// Paper geometry of a PDF export: the sheet, the margins, the content box
// and the width class each choice of options gives, and the paper colours
// of the reading themes.

// size -> [CSS page size, content-box width text, sheet width (mm) for the
// width class, content-box height (mm) or 0 for the fixed phone height]
const SHEETS = {
  A4: ['210mm 297mm', '210mm', 210, 297],
  A5: ['148mm 210mm', '148mm', 148, 210],
  Letter: ['letter', '215.9mm', 215.9, 279.4],
  Square: ['210mm 210mm', '210mm', 210, 210],
  Wide16x9: ['297mm 167mm', '297mm', 297, 167],
  Tall9x16: ['167mm 297mm', '167mm', 167, 297],
  Phone: ['390px 2000px', '390px', 103.2, 0],
};
export const PDF_SIZES = Object.freeze(Object.keys(SHEETS));

const MARGINS = { normal: '22mm 18mm 20mm', compact: '16mm 12mm 16mm', phone: '14mm 9mm 14mm' };

// The sheet's proportion while a preview is being made.
const SHEET_RATIOS = {
  A4: '210 / 297', Letter: '216 / 279', A5: '148 / 210', Phone: '103 / 529',
  Wide16x9: '297 / 167', Tall9x16: '167 / 297', Square: '1 / 1',
};

export function sheetRatio(size) {
  return SHEET_RATIOS[size] || SHEET_RATIOS.A4;
}

// An unknown size is laid out as A4 and counts as a wide sheet.
export function printGeometry(size, compact) {
  const known = Object.hasOwn(SHEETS, size);
  const [pageSize, widthText, sheetWidth, sheetHeight] = SHEETS[known ? size : 'A4'];
  const phone = size === 'Phone';
  const side = phone ? 9 : compact ? 12 : 18;
  const contentWidth = sheetWidth - 2 * side;
  let widthClass = 'wide';
  if (phone) widthClass = 'phone';
  else if (known && contentWidth < 140) widthClass = 'narrow';
  return {
    pageSize,
    margin: phone ? MARGINS.phone : compact ? MARGINS.compact : MARGINS.normal,
    width: `calc(${widthText} - ${2 * side}mm)`,
    height: phone ? '500mm' : `${Math.round((sheetHeight - (compact ? 32 : 42)) * 10) / 10}mm`,
    widthClass,
    phone,
  };
}

// The file name of the top-right corner: cut by code points, and free of
// what would end a CSS string or line.
export function cornerFileName(name, phone) {
  const text = [...String(name || 'document.md')].slice(0, phone ? 18 : 32).join('');
  return text.replace(/[\\\r\n\f\0]/g, ' ');
}

// [paper, ink, faint]; a null paper leaves the sheet unpainted.
export function paperColours(reading, theme) {
  switch (reading) {
    case 'terminal': return ['#0C110F', '#5FAF74', '#3F7A50'];
    case 'typewriter': return ['#F1EBDD', '#6E665A', '#8D8372'];
    case 'academic': return ['#FBF8F2', '#5F5A52', '#8C867C'];
    case 'grid': if (theme === 'dark') return ['#0E0E0E', '#7C7C7C', '#5A5A5A']; break;
    case 'screenplay': return theme === 'dark' ? ['#1A1A1A', '#7C7C7C', '#5A5A5A'] : ['#FDFCF9', '#6E6A62', '#9A968E'];
    default: break;
  }
  return [null, '#6b7280', '#8b929c'];
}

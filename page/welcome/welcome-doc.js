// The welcome document the guide opens, in Chinese and in English. Both texts
// keep the same outline; the theme links become try-on cards while the
// document carries the welcome mark.

export const WELCOME_MD_EN = `# Welcome to Quorvale

> Read clearly. Create freely.

This page is both a guide and a sample: every layout in it also shows up by itself in your own \`.md\` files. Reading it takes about two minutes.

**Try a different look first.** One click previews a reading theme on this page; leave the page and everything goes back to how it was.

[Try Academic](quorvale://reading/academic) · [Try Terminal](quorvale://reading/terminal) · [Try Typewriter](quorvale://reading/typewriter) · [Back to default](quorvale://reading/default)

## Opening documents

- Double-click a \`.md\` file, or drop it onto the window.
- Press \`Ctrl\` + \`O\` to pick several files at once.
- Files you open appear under Recent on the start page.

> [!TIP]
> Right-click a \`.md\` file, choose Open with, pick Quorvale and tick "Always": from then on a double-click opens your Markdown here.

## Quiet reading

The outline on the left is built from your headings; click an entry to jump there.

| To | Do this |
| --- | --- |
| Light only the passage you are reading | Focus in the top bar |
| Give wide tables and code more room | Wide in the top bar |
| Make the text larger or smaller | \`Ctrl\` + \`+\` / \`Ctrl\` + \`-\` |
| Change language, theme or tone | Settings at the top right |
| Move between or close documents | \`Ctrl\` + \`Tab\` and \`Ctrl\` + \`W\` |

## One-click prompt copy

Prompts become cards you copy in one click, and every code block has its own copy button.

\`\`\`js
console.log("Hello, Quorvale");
\`\`\`

### Prompt

A quiet reading room at dawn, tall windows with soft mist outside, a wooden desk with an open notebook and a cup of tea, warm low sunlight across the pages, calm muted colours, gentle film grain, wide shot.

## Highlights and notes

Select the next sentence and try the toolbar that appears.

Good notes are short, specific and written while the thought is still fresh.

Highlights, notes and image captures stay in Quorvale; the file itself is never changed.

## Math, diagrams and footnotes

Inline math such as $E = mc^2$ sits in the line, and display math stands on its own:

$$
\\int_0^1 x^2 \\, dx = \\frac{1}{3}
$$

\`\`\`mermaid
flowchart LR
  A[Open .md] --> B[Read quietly]
  B --> C[Highlight & copy]
  C --> D[Export PDF]
\`\`\`

Footnotes gather at the end of the document.[^1]

[^1]: Like this one: a short note that stays out of the way of the text.

## Export to PDF

Press \`Ctrl\` + \`P\` or choose Export PDF in the top bar. Pick A4, A5, 16:9 slides or a long phone page; the preview shows exactly what is saved.

---

You can reopen the guide any time from Guide on the start page. Now open your first Markdown file.
`;

export const WELCOME_MD_ZH = `# 欢迎使用 Quorvale

> 清楚地读，自由地创作。

这一页既是指南，也是样张：里面的每一种排版，在你自己的 \`.md\` 文件里都会自动出现。读完大约两分钟。

**先换个样子读读看。** 点一下就能在这一页预览一种阅读主题；离开这一页，一切都会恢复原样。

[试试学术](quorvale://reading/academic) · [试试终端](quorvale://reading/terminal) · [试试打字机](quorvale://reading/typewriter) · [回到默认](quorvale://reading/default)

## 打开文档

- 双击 \`.md\` 文件，或把它拖进窗口。
- 按 \`Ctrl\` + \`O\` 一次选择多个文件。
- 打开过的文件会出现在开始页的“最近打开”里。

> [!TIP]
> 右键一个 \`.md\` 文件，选择“打开方式”，选中 Quorvale 并勾选“始终”：以后双击就会在这里打开 Markdown。

## 安静地阅读

左侧目录由你的标题自动生成，点一下就能跳过去。

| 想要 | 这样做 |
| --- | --- |
| 只点亮正在读的段落 | 顶栏的“焦点” |
| 给宽表格和代码更多空间 | 顶栏的“宽屏” |
| 放大或缩小文字 | \`Ctrl\` + \`+\` / \`Ctrl\` + \`-\` |
| 更换语言、主题或底色 | 右上角的“设置” |
| 在文档之间切换或关闭文档 | \`Ctrl\` + \`Tab\` 和 \`Ctrl\` + \`W\` |

## 提示词一键复制

提示词会变成一点就能复制的卡片，每个代码块也都有自己的复制按钮。

\`\`\`js
console.log("Hello, Quorvale");
\`\`\`

### 提示词

A quiet reading room at dawn, tall windows with soft mist outside, a wooden desk with an open notebook and a cup of tea, warm low sunlight across the pages, calm muted colours, gentle film grain, wide shot.

## 标注与摘录

选中下面这句话，试试弹出的工具栏。

好的笔记简短、具体，并且趁想法还新鲜时写下。

划线、批注和截图都只保存在 Quorvale 里，文件本身从不改动。

## 公式、图表与脚注

行内公式如 $E = mc^2$ 随文排列，独立公式单独成行：

$$
\\int_0^1 x^2 \\, dx = \\frac{1}{3}
$$

\`\`\`mermaid
flowchart LR
  A[打开 .md] --> B[安静阅读]
  B --> C[划线与复制]
  C --> D[导出 PDF]
\`\`\`

脚注会汇集在文末。[^1]

[^1]: 就像这一条：一段不打扰正文的小注。

## 导出 PDF

按 \`Ctrl\` + \`P\`，或点顶栏的“导出 PDF”。可选 A4、A5、16:9 幻灯片或手机长图；预览所见即所存。

---

随时可以在开始页点“使用指南”重新打开指南。现在，打开你的第一份 Markdown 吧。
`;

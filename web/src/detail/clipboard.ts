/**
 * Writes text that is still on its way to the clipboard. The write starts at once, inside the click:
 * WebKit lets a page write the clipboard only during the user's gesture, which an awaited command
 * outlasts, so the item is handed over with its text to follow. Without ClipboardItem the text is
 * written when it arrives. Rejects with the text's own failure first, else with the clipboard's.
 */
export function copyWhenReady(text: Promise<string>): Promise<void> {
  const clipboard = navigator.clipboard;
  if (typeof ClipboardItem === 'undefined' || typeof clipboard?.write !== 'function') {
    return text.then((value) => clipboard.writeText(value));
  }
  const blob = text.then((value) => new Blob([value], { type: 'text/plain' }));
  blob.catch(() => {}); // the caller hears of it through `text`
  const written = clipboard.write([new ClipboardItem({ 'text/plain': blob })]);
  written.catch(() => {}); // awaited below once the text is there
  return text.then(() => written);
}

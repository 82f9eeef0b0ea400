export function checkToolUrl(_url: unknown): { url: string } | { error: string } {
  return { error: 'URL manquante.' };
}
export function htmlToText(html: string): string {
  return html;
}

/** The release notes as written, in a small scrolling frame. */
export function ReleaseNotes({ notes }: { notes: string }) {
  return (
    <div
      style={{
        whiteSpace: 'pre-wrap',
        overflowWrap: 'anywhere',
        fontSize: 12.5,
        color: 'var(--g-ink-2)',
        lineHeight: 1.5,
        background: 'var(--g-bg)',
        borderRadius: 8,
        padding: '8px 10px',
        maxHeight: 160,
        overflowY: 'auto',
      }}
    >
      {notes}
    </div>
  );
}

// A document page drawn at its printed width and scaled to fit its panel.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { dessinerApercu } from '../documents/apercu';

export interface ScaledHtmlPreviewProps {
  html: string;
  pageWidth?: number;
  maxScale?: number;
}

export function ScaledHtmlPreview({ html, pageWidth = 800, maxScale = 1.2 }: ScaledHtmlPreviewProps) {
  const cadre = useRef<HTMLDivElement>(null);
  const page = useRef<HTMLDivElement>(null);
  const [echelle, setEchelle] = useState(1);
  const [hauteur, setHauteur] = useState(0);

  useLayoutEffect(() => {
    if (page.current) dessinerApercu(page.current, html);
    setHauteur(page.current?.scrollHeight ?? 0);
  }, [html]);

  useEffect(() => {
    const el = cadre.current;
    if (!el) return;
    const mesurer = () => {
      const largeur = el.clientWidth;
      if (largeur > 0) setEchelle(Math.min(maxScale, largeur / pageWidth));
      setHauteur(page.current?.scrollHeight ?? 0);
    };
    mesurer();
    if (typeof ResizeObserver === 'undefined') return;
    const obs = new ResizeObserver(mesurer);
    obs.observe(el);
    return () => obs.disconnect();
  }, [pageWidth, maxScale]);

  return (
    <div ref={cadre} data-apercu-direct="" style={{ width: '100%', overflow: 'hidden', height: hauteur * echelle || undefined }}>
      <div
        ref={page}
        style={{
          width: pageWidth, background: '#fff', color: '#1A1A17', transform: `scale(${echelle})`, transformOrigin: 'top left',
        }}
      />
    </div>
  );
}

import type { CSSProperties } from 'react';
import { ICONES } from './icones';

const SPRITE =
  ICONES.map(([nom, trace]) => `<symbol id="i-${nom}" viewBox="0 0 24 24">${trace}</symbol>`).join('');

/** The hidden drawing that defines every icon once; mounted by the root. */
export function IconSprite() {
  return (
    <svg
      aria-hidden="true"
      width="0"
      height="0"
      style={{ position: 'absolute', width: 0, height: 0, overflow: 'hidden' }}
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      dangerouslySetInnerHTML={{ __html: SPRITE }}
    />
  );
}

export interface IconProps {
  name: string;
  size?: number;
  className?: string;
  style?: CSSProperties;
}

/** One icon, a reference to its symbol; takes its parent's text colour. */
export function Icon({ name, size = 16, className, style }: IconProps) {
  return (
    <svg
      className={className}
      width={size}
      height={size}
      aria-hidden="true"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      style={{ display: 'inline-block', flexShrink: 0, flexGrow: 0, ...style }}
    >
      <use href={'#i-' + name} />
    </svg>
  );
}

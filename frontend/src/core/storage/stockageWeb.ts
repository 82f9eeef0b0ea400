/** The part of the Web Storage interface the layer uses. */
export interface StockageWeb {
  readonly length: number;
  key(index: number): string | null;
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

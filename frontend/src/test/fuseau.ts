// Runs a case in another time zone: the platform reads TZ on each conversion.
export function dansLeFuseau<T>(zone: string, f: () => T): T {
  const avant = process.env.TZ;
  process.env.TZ = zone;
  try {
    return f();
  } finally {
    if (avant === undefined) delete process.env.TZ;
    else process.env.TZ = avant;
  }
}

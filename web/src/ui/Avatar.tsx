import { initialOf } from '../format';

/** Pictures come from the servers' https addresses only; anything else would break the page's policy. */
function isPictureUrl(url: string | null | undefined): url is string {
  return typeof url === 'string' && url.startsWith('https://');
}

/** A round channel or member picture, or the name's initial when there is no usable picture address. */
export function Avatar({ url, name, size = 36 }: { url?: string | null; name: string; size?: number }) {
  const style = { width: size, height: size, fontSize: Math.round(size * 0.42) };
  if (isPictureUrl(url)) {
    return <img className="avatar" src={url} alt="" loading="lazy" referrerPolicy="no-referrer" style={style} />;
  }
  return (
    <span className="avatar avatar-empty" aria-hidden="true" style={style}>
      {initialOf(name)}
    </span>
  );
}
